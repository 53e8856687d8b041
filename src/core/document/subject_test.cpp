#include "core/document/subject.h"

#include <gtest/gtest.h>
