#include "qel/static_values.h"

// Built before main in this order; destroyed at exit in the reverse order.
const vpath_t floppy_drive_root("A:\\");
const vpath_t cdrom_drive_root("D:\\");

std::recursive_mutex flat_registry_mutex;
std::vector<flat_registry_entry_t> flat_registry;

const vpath_t registry_file_path("C:\\REGISTRY.REG");
const vpath_t registry_temp_path("C:\\REGISTRY.TMP");
