/*
 * Registers the cell's outlets and play action under the names an interface file connects by, and
 * forwards a tap to the inherited showMoviePlayer(). The registration is a namespace-scope
 * constant, so it is made when the program's static objects are initialised.
 */
#include "KVideoItemView.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KVideoItemView>("KVideoItemView")
                            .outlet("ui_imgviewBg", &KVideoItemView::ui_imgviewBg)
                            .outlet("ui_labelTitle", &KVideoItemView::ui_labelTitle)
                            .outlet("ui_labelDate", &KVideoItemView::ui_labelDate)
                            .outlet("ui_labelLength", &KVideoItemView::ui_labelLength)
                            .outlet("ui_labelSavedToCameraRoll", &KVideoItemView::ui_labelSavedToCameraRoll)
                            .action("onPlayMovie", &KVideoItemView::onPlayMovie);

}  // namespace

KVideoItemView::~KVideoItemView() = default;

void KVideoItemView::onPlayMovie(ui::Responder* sender) {
  (void)sender;
  showMoviePlayer();
}
