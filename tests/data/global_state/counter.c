/* counter.c -- a fixture with the kind of state global_state.cmake must find: a writable global */
int calls_so_far;
int next_call(void) { return ++calls_so_far; }
