#include "frontend/install/operation_records.h"

// Each destructor waits for its record's job before its members go.
void identify_operation_delete(identify_operation_t* operation) {
    delete operation;
}

void copy_operation_delete(copy_operation_t* operation) {
    delete operation;
}

void verify_operation_delete(verify_operation_t* operation) {
    delete operation;
}

void game_config_delete(game_config_t* config) {
    delete config;
}

verify_operation_ptr make_verify_operation(os_interface_t* owner, void* context) {
    return verify_operation_ptr(new verify_operation_t(owner, context));
}
