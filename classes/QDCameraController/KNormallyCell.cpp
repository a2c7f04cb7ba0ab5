/*
 * Registers the row's title outlet by name and holds the class's destructor.
 */
#include "KNormallyCell.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KNormallyCell>("KNormallyCell").outlet("ui_title", &KNormallyCell::ui_title);

}  // namespace

KNormallyCell::~KNormallyCell() = default;
