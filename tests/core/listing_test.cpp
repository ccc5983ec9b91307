// The listing destination turned for a scope comes back on every way out of it.
#include "core/listing.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace hf {
namespace {

TEST(ListingTo, TheDestinationComesBackOnLeavingAndOnAnException) {
  auto r = std::make_unique<Records>();
  ASSERT_EQ(r->report(), 12);
  {
    const ListingTo to_fit(*r, 13);
    EXPECT_EQ(r->report(), 13);
    {
      const ListingTo to_calc(*r, 16);
      EXPECT_EQ(r->report(), 16);
    }
    EXPECT_EQ(r->report(), 13);
  }
  EXPECT_EQ(r->report(), 12);

  EXPECT_THROW(
      {
        const ListingTo to_calc(*r, 16);
        throw std::runtime_error("cannot write the calculated-spectrum file");
      },
      std::runtime_error);
  EXPECT_EQ(r->report(), 12);
}

}  // namespace
}  // namespace hf
