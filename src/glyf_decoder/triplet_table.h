#pragma once

// The triplet table is shared by the glyf rebuild and the forward transform.
#include "glyf_format/triplet_table.h"
