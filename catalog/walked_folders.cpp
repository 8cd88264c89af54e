/*
 * Addresses a guest path within one mounted file system and remembers host folders by their
 * canonical path, so that a walk enters each real folder only once.
 */
#include "catalog/walked_folders.h"

#include <system_error>

qel::string_t in_filesystem(uint16_t filesystem_id, const qel::string_t& path) {
    qel::string_t addressed;
    addressed.appendf("<%u>", unsigned(filesystem_id));
    addressed += path;
    return addressed;
}

bool walked_host_folders_t::first_walk(filesystem_collection_t& table, uint16_t filesystem_id,
                                       const qel::string_t& path) {
    const std::filesystem::path host = table.host_path(in_filesystem(filesystem_id, path), false);
    // No host path, or a failed canonical, counts as not yet walked.
    if (host.empty()) return true;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(host, error);
    return error ? true : walked.insert(real).second;
}
