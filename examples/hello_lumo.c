/* hello_lumo -- create and destroy read and write contexts and print the version */
#include "lumo.h"

#include <stdio.h>

static void warn(lumo_structp ctx, const char *message) {
    (void)ctx;
    fprintf(stderr, "warning: %s\n", message);
}

int main(void) {
    lumo_structp reader = lumo_create_read_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, warn);
    lumo_structp writer = lumo_create_write_struct(LUMO_LIBLUMO_VER_STRING, NULL, NULL, warn);
    lumo_infop info;
    if (reader == NULL || writer == NULL) {
        fprintf(stderr, "cannot create contexts\n");
        return 1;
    }
    info = lumo_create_info_struct(reader);
    lumo_init_io(reader, stdin);
    lumo_init_io(writer, stdout);
    printf("liblumo %s (%u)%s", lumo_get_liblumo_ver(reader),
           (unsigned)lumo_access_version_number(), lumo_get_copyright(NULL));
    /* The info struct was created from the reader, so it is released in the same call. */
    lumo_destroy_read_struct(&reader, &info, NULL);
    lumo_destroy_write_struct(&writer, NULL);
    return 0;
}
