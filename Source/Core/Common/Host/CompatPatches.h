// Mends faulty modules that Windows may load into our process. Every program does this by itself
// before its entry function runs.

#pragma once

class LdrWatcher;

void CompatPatchesInstall(LdrWatcher& watcher);

// Redirects a function that a loaded image imports by name.
bool ModifyImport(void* image_base, const char* module_name, const char* function_name,
                  void* new_address);
