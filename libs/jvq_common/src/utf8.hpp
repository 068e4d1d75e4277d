#pragma once
#include "jvq_common/utf8.hpp"
