// The base of the PC chipset devices (timer list, interrupt controllers,
// interval timer, DMA controller, keyboard controller, PPI, mouse): each is
// built with the machine that owns it and reaches the rest of the machine
// through it.
#pragma once

class system_t;

class component_t {
public:
    explicit component_t(system_t* owner) : owner(owner) {}
    virtual ~component_t() = default;
    component_t(const component_t&) = delete;
    component_t& operator=(const component_t&) = delete;

    system_t* owner;
};
