// A named input or output of an emulated controller.

#pragma once

#include <memory>
#include <string>

#include "InputCommon/ControlReference/ControlReference.h"

namespace ControllerEmu
{
// Whether a name is a word, or a label that is printed on the hardware.
enum class Translatability
{
  DoNotTranslate,
  Translate,
};

struct Control
{
  double GetState() const { return reference->State(); }

  std::unique_ptr<ControlReference> reference;
  Translatability translate;
  // Under this name the expression is stored.
  std::string name;
  std::string ui_name;
};
}  // namespace ControllerEmu
