#pragma once
#include "support/TempDir.h"
