// sideways.cpp -- a writer file that includes the push reader, its sibling
#include "progressive/progressive.h"
