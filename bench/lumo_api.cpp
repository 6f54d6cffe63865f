// lumo_api.cpp -- the table of the linked build, and loading another build's shared object into one
#include "lumo_api.h"

#include <dlfcn.h>

namespace bench {

const LumoApi &linked_lumo() {
#define BENCH_LUMO_LINKED(name) &::lumo_##name,
    static const LumoApi linked = {BENCH_LUMO_FUNCTIONS(BENCH_LUMO_LINKED)};
#undef BENCH_LUMO_LINKED
    return linked;
}

bool load_lumo(const std::string &path, LumoApi *api, std::string *error) {
#ifdef BENCH_NO_DEEPBIND
    (void)path;
    (void)api;
    *error = "a sanitizer build cannot keep a second copy of the library apart (RTLD_DEEPBIND)";
    return false;
#else
    // RTLD_DEEPBIND: the object's own calls between lumo_ functions resolve
    // inside it, never to the statically linked copy of the same names;
    // RTLD_LOCAL keeps its symbols out of everything loaded after it.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) {
        const char *why = dlerror();
        *error = why ? why : "dlopen failed";
        return false;
    }
    LumoApi loaded = {};
#define BENCH_LUMO_RESOLVE(name)                                                         \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, "lumo_" #name)); \
    if (!loaded.name) {                                                                  \
        *error = path + " has no lumo_" #name;                                           \
        dlclose(handle);                                                                 \
        return false;                                                                    \
    }
    BENCH_LUMO_FUNCTIONS(BENCH_LUMO_RESOLVE)
#undef BENCH_LUMO_RESOLVE
    *api = loaded;
    return true;
#endif
}

}  // namespace bench
