// The component runtime: identifiers, reference counting and interface queries, per-thread
// initialisation, creation of built-in and module-served classes, task memory and text.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "com/module_registry.h"
#include "com/text.h"
#include "com_test_counter.h"

namespace {

using namespace com;

// parseGuid yields an empty result on refusal and a value otherwise, and the bare form without
// braces parses to the same value as the braced one. Data4 takes the last eight bytes: two from
// the fourth group, six from the fifth. formatGuid always writes braces and upper-case hex,
// whatever case was parsed.
TEST(Guid, ParsesAndFormatsTheBracedForm) {
    const auto g = parseGuid("{14dcda2e-1a04-4f29-8e6b-ab12cd34ef56}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x14DCDA2Eu);
    EXPECT_EQ(g->Data2, 0x1A04);
    EXPECT_EQ(g->Data3, 0x4F29);
    EXPECT_EQ(g->Data4[0], 0x8E);
    EXPECT_EQ(g->Data4[7], 0x56);
    EXPECT_EQ(formatGuid(*g), "{14DCDA2E-1A04-4F29-8E6B-AB12CD34EF56}");
    EXPECT_EQ(parseGuid("14DCDA2E-1A04-4F29-8E6B-AB12CD34EF56"), g);
    // Each refused string breaks one rule: empty, a group one digit short, no hyphens at all, an
    // unclosed brace, parentheses for braces, a non-hex digit, and a plus sign for a hyphen.
    for (const char* bad : {"", "{14DCDA2E-1A04-4F29-8E6B-AB12CD34EF5}", "14DCDA2E1A044F298E6BAB12CD34EF56",
                            "{14DCDA2E-1A04-4F29-8E6B-AB12CD34EF56", "(14DCDA2E-1A04-4F29-8E6B-AB12CD34EF56)",
                            "{14DCDA2G-1A04-4F29-8E6B-AB12CD34EF56}", "{14DCDA2E-1A04-4F29+8E6B-AB12CD34EF56}"}) {
        EXPECT_FALSE(parseGuid(bad)) << bad;
    }
}

// A test interface with its own IID. The protected destructor keeps code outside the hierarchy
// from deleting through an IAnswer pointer, so lifetime goes through reference counts.
class IAnswer : public IUnknown {
public:
    static constexpr IID kIid = {0x0A11CE00, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    virtual int32_t Answer() = 0;

protected:
    ~IAnswer() = default;
};

class IOther : public IUnknown {
public:
    // This IID differs from IAnswer's only in the last byte, so the queries below reach the right
    // interface only if whole identifiers are compared.
    static constexpr IID kIid = {0x0A11CE00, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};
    virtual int32_t Other() = 0;

protected:
    ~IOther() = default;
};

// Counts Both objects still alive: construction adds one, destruction takes one off, so a return
// to 0 proves that the last released reference destroyed the object.
int liveObjects = 0;

// One object serving two interfaces through ComObject. Queries through either must give the same
// IUnknown, and both vtables share one reference count.
class Both final : public ComObject<IAnswer, IOther> {
public:
    Both() { ++liveObjects; }
    ~Both() override { --liveObjects; }
    int32_t Answer() override { return 42; }
    int32_t Other() override { return 7; }
};

TEST(ComObject, QueriesCountReferencesAndKeepOneIdentity) {
    {
        ComPtr<IAnswer> answer = makeComObject<Both>();
        ASSERT_EQ(liveObjects, 1);
        ComPtr<IOther> other;
        ASSERT_EQ(answer.as(other), S_OK);
        EXPECT_EQ(other->Other(), 7);
        ComPtr<IUnknown> a;
        ComPtr<IUnknown> b;
        ASSERT_EQ(answer.as(a), S_OK);
        ASSERT_EQ(other.as(b), S_OK);
        EXPECT_EQ(a.get(), b.get());  // one identity through either interface

        // Both does not implement IClassFactory, so the query gives E_NOINTERFACE and leaves the
        // target empty.
        ComPtr<IClassFactory> none;
        EXPECT_EQ(answer.as(none), E_NOINTERFACE);
        EXPECT_FALSE(none);
        // A null out-pointer is refused with E_POINTER before any interface is handed out.
        EXPECT_EQ(answer->QueryInterface(IAnswer::kIid, nullptr), E_POINTER);
        // Querying through an empty ComPtr gives E_POINTER and also clears the target: other held
        // IOther until this call.
        ComPtr<IAnswer> empty;
        EXPECT_EQ(empty.as(other), E_POINTER);
        EXPECT_FALSE(other);
    }
    // Every ComPtr in the block has been released by now, so the only Both is gone.
    EXPECT_EQ(liveObjects, 0);
}

// The creation function registered for kBothClass: it refuses any outer object, then builds a Both
// and hands out whichever interface was asked for, or the query's error.
HRESULT createBoth(IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return makeComObject<Both>()->QueryInterface(iid, object);
}

constexpr CLSID kBothClass = {0x0A11CE01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
using com_test::ICounter;
using com_test::kCounterClass;

// Initialisation is counted on each thread: the second call answers S_FALSE and needs its own
// CoUninitialize, so the thread stays initialised after the first one.
TEST(ComRuntime, InitialisationIsCountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    std::thread([] {
        EXPECT_FALSE(threadInitialised());  // each thread initialises for itself
        void* object = nullptr;
        // On a thread that never called CoInitialize, creation is refused with
        // CO_E_NOTINITIALIZED.
        EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_INPROC_SERVER, IAnswer::kIid, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    EXPECT_TRUE(threadInitialised());
    CoUninitialize();
    EXPECT_FALSE(threadInitialised());
}

TEST(ComRuntime, CreatesBuiltInAndModuleServedClasses) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    registerClass(kBothClass, &createBoth);
    ComPtr<IAnswer> answer;
    ASSERT_EQ(createInstance(kBothClass, answer), S_OK);
    EXPECT_EQ(answer->Answer(), 42);
    void* object = nullptr;
    // Passing an outer object reaches createBoth, which refuses aggregation.
    EXPECT_EQ(CoCreateInstance(kBothClass, answer.get(), CLSCTX_INPROC_SERVER, IAnswer::kIid, &object),
              CLASS_E_NOAGGREGATION);
    // The class was registered only as an in-process class, so asking for a local server finds
    // nothing.
    EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_LOCAL_SERVER, IAnswer::kIid, &object),
              REGDB_E_CLASSNOTREG);
    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_INPROC_SERVER, IAnswer::kIid, nullptr),
              E_POINTER);

    // A class served by a module, loaded on first use by the name it is registered under.
    registerModule("Counter.AX", VXCAM_COM_TEST_SERVER);
    // The module was registered as "Counter.AX" and is found here as "counter.ax", so module names
    // match without regard to case.
    registerServerClass(kCounterClass, "counter.ax");
    ASSERT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, ICounter::kIid, &object), S_OK);
    // Takes over the reference that CoCreateInstance handed out instead of adding another.
    ComPtr<ICounter> counter = ComPtr<ICounter>::adopt(static_cast<ICounter*>(object));
    // Counter starts at 0 and increments before returning, so calls give 1, then 2.
    EXPECT_EQ(counter->Next(), 1);
    EXPECT_EQ(counter->Next(), 2);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(kCounterClass, CLSCTX_INPROC, IClassFactory::kIid, factory.putVoid()), S_OK);

    // What can go wrong on the way: no such class, no such module, no entry point.
    constexpr CLSID kUnknown = {0x0A11CE02, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Nothing has been registered for kUnknown yet.
    EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_ALL, ICounter::kIid, &object), REGDB_E_CLASSNOTREG);
    registerServerClass(kUnknown, "missing.ax");
    // The class now names a module that was never registered, which gives CO_E_DLLNOTFOUND instead
    // of the class error.
    EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_ALL, ICounter::kIid, &object), CO_E_DLLNOTFOUND);
    // A registered module whose file does not exist: loading gives a null handle and an error
    // text, and creation reports CO_E_DLLNOTFOUND.
    registerModule("nofile.ax", "/nonexistent/nofile.so");
    registerServerClass(kUnknown, "nofile.ax");
    std::string error;
    EXPECT_EQ(loadModule("nofile.ax", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_ALL, ICounter::kIid, &object), CO_E_DLLNOTFOUND);
    // The out-pointer is left null after the failed creation.
    EXPECT_EQ(object, nullptr);
    // The registry is process state, so every class and module added here is removed for the tests
    // that follow.
    unregisterClass(kUnknown);
    unregisterClass(kBothClass);
    unregisterClass(kCounterClass);
    unregisterModule("nofile.ax");
    CoUninitialize();
}

// The platform is one library per process: a module that links it registers into the very
// registry the executable reads.
TEST(ComRuntime, LoadedModulesShareTheProcessRuntime) {
    // The probe module is loaded by the name it is registered under.
    registerModule("probe.dll", VXCAM_PLATFORM_PROBE);
    ModuleHandle module = loadModule("probe.dll");
    ASSERT_NE(module, nullptr);
    using Register = void (*)(const CLSID*);
    // Looks up the exported function by name and calls it through a plain function pointer that
    // takes the class ID.
    auto registerFromModule = reinterpret_cast<Register>(moduleSymbol(module, "platformProbeRegister"));
    ASSERT_NE(registerFromModule, nullptr);
    constexpr CLSID kProbe = {0x0A11CE03, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The class is unknown before the call and known after it, so the module wrote into the
    // registry the executable reads.
    EXPECT_FALSE(classRegistered(kProbe));
    registerFromModule(&kProbe);
    EXPECT_TRUE(classRegistered(kProbe));
    unregisterClass(kProbe);
    unregisterModule("probe.dll");
}

// The count is of blocks, not bytes: an 88-byte and a zero-byte block each add one, zero bytes
// still give a non-null block, and freeing null leaves the count alone.
TEST(ComRuntime, TaskMemoryIsCounted) {
    const int64_t before = taskMemoryOutstanding();
    void* a = CoTaskMemAlloc(88);
    void* b = CoTaskMemAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(taskMemoryOutstanding(), before + 2);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(taskMemoryOutstanding(), before);
}

TEST(Text, ConvertsBetweenWideAndTheAnsiCodePage) {
    // UTF-8 is the code page in force before any setAnsiCodePage call.
    EXPECT_EQ(ansiCodePage(), "UTF-8");
    EXPECT_EQ(wideToAnsi(u"Camera \u6444\u50CF\u5934"), "Camera \xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4");
    EXPECT_EQ(ansiToWide("Camera \xE6\x91\x84\xE5\x83\x8F\xE5\xA4\xB4"), u"Camera \u6444\u50CF\u5934");
    // Malformed input: a stray continuation byte, a lone surrogate.
    EXPECT_EQ(ansiToWide("a\x80z"), u"a?z");
    // A lone surrogate is written as '?', as a stray continuation byte is read as '?'.
    EXPECT_EQ(wideToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"z"), "a?z");

    // Fixed buffers keep whole characters and are always terminated.
    char narrow[6];
    // The return is the count of bytes written without the terminator: 5 of 6 bytes, the last one
    // keeping the terminator.
    EXPECT_EQ(wideToAnsi(u"ab\u6444\u50CF", narrow, sizeof narrow), 5u);  // "ab" + 3 bytes
    EXPECT_STREQ(narrow, "ab\xE6\x91\x84");
    // With 5 bytes "abc" leaves room for one byte before the terminator, so the 3-byte character
    // is dropped whole.
    EXPECT_EQ(wideToAnsi(u"abc\u6444", narrow, 5), 3u);  // the 3-byte character does not fit
    EXPECT_STREQ(narrow, "abc");
    // A zero-size buffer gets nothing written and gives 0.
    EXPECT_EQ(wideToAnsi(u"x", narrow, 0), 0u);
    char16_t wide[4];
    // Four slots leave three for characters: "ab" takes two, and the two-unit pair would need four
    // in all, so it is dropped whole.
    EXPECT_EQ(ansiToWide("ab\xF0\x9F\x98\x80", wide, 4), 2u);  // the pair would not fit whole
    EXPECT_EQ(std::u16string(wide), u"ab");
    // Three characters and the terminator fill the four slots.
    EXPECT_EQ(ansiToWide("abcdef", wide, 4), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");

    // Another code page, for the Chinese resources.
    ASSERT_TRUE(setAnsiCodePage("GBK"));
    EXPECT_EQ(wideToAnsi(u"\u6444\u50CF\u5934"), "\xC9\xE3\xCF\xF1\xCD\xB7");
    EXPECT_EQ(ansiToWide("\xC9\xE3\xCF\xF1\xCD\xB7"), u"\u6444\u50CF\u5934");
    // An unknown name is refused and the page set before stays in force.
    EXPECT_FALSE(setAnsiCodePage("NO-SUCH-CODE-PAGE"));
    EXPECT_EQ(ansiCodePage(), "GBK");
    // The code page is process state and the test above expects UTF-8, so it is set back.
    ASSERT_TRUE(setAnsiCodePage("UTF-8"));
}

}  // namespace
