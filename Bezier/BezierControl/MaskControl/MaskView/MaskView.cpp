#include "MaskView.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<MaskView>()
                            .outlet("m_buttonMaskBg", &MaskView::m_buttonMaskBg)
                            .action("onButtonMaskBg", &MaskView::onButtonMaskBg);

}  // namespace

std::shared_ptr<MaskView> MaskView::create(const ui::Rect& frame) {
  auto row = std::make_shared<MaskView>(frame);
  // The file's first view is the row's content; a missing file leaves the row empty (logged).
  const auto objects = ui::loadInterfaceFile(ui::interfaceNameForIdiom("MaskView"), row);
  if (!objects.empty())
    if (const auto content = std::dynamic_pointer_cast<ui::View>(objects.front())) row->addSubview(content);
  // A name of two words takes two lines of the narrow row.
  if (row->m_buttonMaskBg) {
    row->m_buttonMaskBg->titleLabel()->setNumberOfLines(2);
    row->m_buttonMaskBg->titleLabel()->setLineBreakMode(ui::LineBreakMode::WordWrap);
  }
  return row;
}

MaskView::MaskView(const ui::Rect& frame) : ui::View(frame) {}

void MaskView::setDataWithName(const std::string& name) {
  if (!m_buttonMaskBg) return;
  m_buttonMaskBg->setTitle(name, ui::ControlState::Normal);
  m_buttonMaskBg->setTitle(name, ui::ControlState::Selected);
}

void MaskView::setCurrentIsSelected(bool selected) {
  if (m_buttonMaskBg) m_buttonMaskBg->setSelected(selected);
}

void MaskView::onButtonMaskBg(ui::Responder*) {
  if (const auto d = delegate.lock()) d->maskViewSelectedWithTag(tag());
}
