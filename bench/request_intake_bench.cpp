// Cost of the request path: queue operations alone, and one request's full trip from the
// stream class through the receive routine, the worker thread and back to its completion.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/driver_entry.h"
#include "core/request_queue.h"
#include "streamclass/stream_class_host.h"

namespace {

void BM_QueueEnqueueDequeue(benchmark::State& state) {
    vxcam::RequestQueue queue;
    sc::HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = sc::SRB_GET_STREAM_STATE;
    sc::HW_STREAM_REQUEST_BLOCK* out = nullptr;
    for (auto _ : state) {
        queue.enqueue(&srb);
        queue.dequeue(&out, true);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_QueueEnqueueDequeue);

void BM_RequestRoundTrip(benchmark::State& state) {
    sc::StreamClassHost host(&vxcam::DriverEntry);
    auto adapter = host.createAdapter();
    adapter->initialize();
    sc::HW_STREAM_OBJECT* stream = adapter->newStreamObject(0);
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    adapter->openStream(stream, &format.DataFormat);
    sc::Request& request = adapter->newRequest(sc::SRB_GET_STREAM_STATE, stream);
    adapter->call(request);
    for (auto _ : state) {
        adapter->recycle(request);
        adapter->send(request);
        request.waitForCompletion(std::chrono::seconds(10));
    }
    adapter->closeStream(stream);
    adapter->uninitialize();
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

}  // namespace
