// The stamp lives with the services so panels below the host share it.
#pragma once

#include "services/file_stamp.hpp"
