// libFuzzer target for the version block walk: the first byte is the length
// of a query path (one byte a character, backslashes included), the rest is
// the block. Any block ends the walk with a value inside the block, nothing,
// or the bounds error; never a read outside it or a scan that does not end.
// Its starting inputs are in fuzz/corpus/version_info/.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "qel/exception.h"
#include "windows/services/version_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t path_length = std::min<size_t>(data[0], size - 1);
    qel::wstring_t path(u"VS_VERSION_INFO");
    for (size_t i = 0; i < path_length; ++i)
        path.push_back(char16_t(data[1 + i]));
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
    const std::span<const uint8_t> block(data + 1 + path_length, size - 1 - path_length);
    try {
        const auto found = windows::find_version_value(block, windows::version_info_walk(path));
        if (found && (found->offset > block.size() || block.size() - found->offset < found->length))
            std::abort();
    } catch (const qel::safe_buffer_error_t&) {
    }
    return 0;
}
