#include "Foundation/Error.h"
