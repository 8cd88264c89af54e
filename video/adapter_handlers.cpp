/*
 * Claims the CPU's I/O handler records for an adapter, maps them onto memory ranges and ports, and
 * logs each change so the destructor can undo it. claim_memory and claim_port both go through
 * claim; silence_port saves a port's entry first. Teardown unmaps memory, resets ports, restores
 * silenced entries, then releases records.
 */
#include "video/adapter_handlers.h"

adapter_handlers_t::~adapter_handlers_t() {
    if (!cpu_) return;
    for (const auto& [base, size] : memory_)
        cpu_->map_mmio(base, size, &cpu_->io_handlers[i386::record_unmapped_memory]);
    for (const auto& [port, record] : ports_)
        if (cpu_->port_map[port] == uint8_t(record - cpu_->io_handlers))
            cpu_->port_map[port] = uint8_t(i386::record_unmapped_port);
    // Reverse order leaves a port silenced twice with the entry saved by its first silencing.
    for (auto it = silenced_.rbegin(); it != silenced_.rend(); ++it) cpu_->port_map[it->first] = it->second;
    for (i386::io_handler_t* record : records_) release(record);
}

void adapter_handlers_t::release(i386::io_handler_t* record) {
    // The record goes back to defaults, keeping only its owner CPU.
    i386::io_handler_t fresh;
    fresh.owner = cpu_;
    *record = fresh;
}

i386::io_handler_t* adapter_handlers_t::claim(void* context, const i386::io_handler_t& callbacks) {
    i386::io_handler_t* record = cpu_->claim_io_handler(context, callbacks);
    if (record) records_.push_back(record);
    return record;
}

bool adapter_handlers_t::claim_memory(uint32_t base, uint32_t size, void* context,
                                      const i386::io_handler_t& callbacks) {
    i386::io_handler_t* record = claim(context, callbacks);
    if (!record) return false;
    cpu_->map_mmio(base, size, record);
    memory_.emplace_back(base, size);
    return true;
}

bool adapter_handlers_t::claim_port(uint16_t port, void* context, const i386::io_handler_t& callbacks) {
    i386::io_handler_t* record = claim(context, callbacks);
    if (!record) return false;
    ports_.emplace_back(port, record);
    // port_map holds the record's index within io_handlers as one byte.
    cpu_->port_map[port] = uint8_t(record - cpu_->io_handlers);
    return true;
}

void adapter_handlers_t::silence_port(uint16_t port) {
    silenced_.emplace_back(port, cpu_->port_map[port]);
    cpu_->port_map[port] = uint8_t(i386::record_null);
}
