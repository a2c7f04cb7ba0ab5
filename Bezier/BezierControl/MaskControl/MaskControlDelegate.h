#pragma once

#include <cstdint>

// What the mask list tells the editor: the row tapped, counted from 0. Optional.
class MaskControlDelegate {
 public:
  virtual ~MaskControlDelegate() = default;
  virtual void maskViewSelectedWithTag(std::int32_t row) { (void)row; }

 protected:
  MaskControlDelegate() = default;
  MaskControlDelegate(const MaskControlDelegate&) = default;
  MaskControlDelegate& operator=(const MaskControlDelegate&) = default;
};
