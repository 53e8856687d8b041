#include "core/document/is_doc.h"

#include <gtest/gtest.h>
namespace vabix {
namespace {
TEST(CompleteDocumentNameTest, Placeholder) { EXPECT_EQ(CompleteDocumentName("AB"), "AB.NUT"); }
}  // namespace
}  // namespace vabix
