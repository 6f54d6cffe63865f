// progressive.h -- stands in for the push reader's header
#pragma once
