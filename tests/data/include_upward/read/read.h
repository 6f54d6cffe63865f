// read.h -- stands in for the reader's header
#pragma once
