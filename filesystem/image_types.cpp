#include "filesystem/image_types.h"

// No image or archive kinds are built yet: every extension is unknown.
std::unique_ptr<filesystem_base_t> make_image_filesystem(const qel::string_t& extension,
                                                         const std::filesystem::path& host,
                                                         const qel::string_t& subpath) {
    return nullptr;
}
