// The current listing destination, IUNIT(2), turned to another unit for the
// life of a scope and given back on every way out of it.
#pragma once

#include "core/records.hpp"

namespace hf {

class ListingTo {
 public:
  ListingTo(Records& r, int unit) : r_(r), saved_(r.unit.IUNIT(2)) { r.unit.IUNIT(2) = unit; }
  ~ListingTo() { r_.unit.IUNIT(2) = saved_; }
  ListingTo(const ListingTo&) = delete;
  ListingTo& operator=(const ListingTo&) = delete;

 private:
  Records& r_;
  int saved_;
};

}  // namespace hf
