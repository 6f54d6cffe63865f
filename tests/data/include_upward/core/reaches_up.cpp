// reaches_up.cpp -- a core file that includes the reader: the check must refuse it
#include "read/read.h"
