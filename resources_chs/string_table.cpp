// The string table of the Simplified Chinese resource library (language 2052), in the
// application's numbering. Only strings live here: the application's dialogs, menus and
// bitmaps are not part of this library.
//
// Messages 2202 to 2217 are the capture helper's and stay in English in this language too,
// under the Chinese caption (1); there are no messages 2210 and 2211.
#include <iterator>

#include "resources_chs/resource_library.h"

namespace {

constexpr ui::ResourceString kStrings[] = {
    {1, u"错误"},
    {4, u"初始化失败！"},
    {6, u"没有可用的视频捕捉设备！"},
    {8, u"录像被迫停止：磁盘空间不够！"},
    {12, u"录像已保存在“%s”中。要给它重新命名吗？"},
    {28, u"使用自定义录像格式之前，请先按“应用”按钮！"},
    {29, u"自定义录像格式最多只能有10个！"},
    {31, u"您输入的视频帧率不正确！"},
    {2202, u"Initialization COM failed!"},
    {2203, u"Make capture graph builder error!"},
    {2204, u"Make filter graph manager error!"},
    {2205, u"Create video capture filter error!"},
    {2206, u"Add filter graph manager to capture builder error!"},
    {2207, u"Add video capture filter to filter graph manager error!"},
    {2208, u"Find interface in capture graph builder!"},
    {2209, u"Add audio capture filter to filter graph manager error! Continue?"},
    {2212, u"Add InterVideo Still Capture Filter error!"},
    {2213, u"Open BMP file error!"},
    {2214, u"The Full Screen mode is disabled!"},
    {2215, u"Connect 2 pins error!"},
    {2216, u"Connect Audio Capture Filter's Pin error!"},
    {2217, u"There is no available audio capture device to capture audiio!"},
    {2321, u"文件名"},
    {2322, u"大小"},
    {2323, u"日期"},
    {2324, u"路径"},
    {57665, u"简体中文"},
    {57666, u"英语(美国)"},
    {57667, u"繁体中文"},
    {57669, u"更改语言后需要重新启动应用程序才能生效。是否现在关闭应用程序？"},
};

}  // namespace

extern "C" const ui::ResourceString* vx_string_table(size_t* count) {
    if (count != nullptr) {
        *count = std::size(kStrings);
    }
    return kStrings;
}
