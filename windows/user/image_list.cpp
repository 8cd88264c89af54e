// Image lists: ImageList_Create, ImageList_Destroy, ImageList_ReplaceIcon and
// the drag functions of comctl32.dll.
#include "windows/user/image_list.h"

#include <memory>

#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/window.h"

namespace windows {

imagelist_t::~imagelist_t() {
    for (live_handle_t<icon_t>& image : images)
        if (image) image->unpin();
}

void imagelist_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[ImageList:%dx%d]", value, cx, cy);
}

void imagelist_t::set_image(uint32_t index, live_handle_t<icon_t> icon) {
    if (index >= images.size()) images.resize(size_t(index) + 1);
    // The new pin comes first: storing an icon over itself must not close it
    // on the way.
    if (icon) icon->pin();
    if (images[index]) images[index]->unpin();
    images[index] = std::move(icon);
}

uint32_t ImageList_Create(windows_process_t& process, int32_t cx, int32_t cy, uint32_t flags, int32_t,
                          int32_t) {
    // The initial size and the growth step do not matter: the list grows as
    // images are stored.
    return process.handles->allocate(std::make_unique<imagelist_t>(process.handles, cx, cy, flags));
}

uint32_t ImageList_Destroy(windows_process_t& process, uint32_t list) {
    live_handle_t<imagelist_t> object(process.handles, list);
    if (!object) return 0;
    object->unpin();
    return 1;
}

uint32_t ImageList_ReplaceIcon(windows_process_t& process, uint32_t list, int32_t index, uint32_t icon) {
    live_handle_t<imagelist_t> object(process.handles, list);
    live_handle_t<icon_t> image(process.handles, icon);
    if (!object || !image) return uint32_t(-1);
    if (index == -1) index = int32_t(object->images.size());
    if (index < 0 || index > imagelist_t::largest_index) return uint32_t(-1);
    object->set_image(uint32_t(index), std::move(image));
    return uint32_t(index);
}

// There is no drag image: the drag functions keep no state and draw
// nothing, and only tell whether the handles they are given are valid.
uint32_t ImageList_BeginDrag(windows_process_t& process, uint32_t list, uint32_t index, uint32_t, uint32_t) {
    live_handle_t<imagelist_t> object(process.handles, list);
    return object && index < object->images.size() ? 1 : 0;
}

uint32_t ImageList_DragEnter(windows_process_t& process, uint32_t window, int32_t, int32_t) {
    return live_handle_t<wnd_t>(process.handles, window) ? 1 : 0;
}

uint32_t ImageList_DragLeave(windows_process_t& process, uint32_t window) {
    return live_handle_t<wnd_t>(process.handles, window) ? 1 : 0;
}

uint32_t ImageList_DragMove(windows_process_t& process, uint32_t, uint32_t) {
    return 1;
}

} // namespace windows
