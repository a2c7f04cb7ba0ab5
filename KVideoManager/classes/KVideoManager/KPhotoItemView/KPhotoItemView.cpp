/*
 * Ties the names an interface file uses to the photo cell's image view outlet and onPhoto action.
 */
#include "KPhotoItemView.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const auto kInterface = ui::InterfaceClass<KPhotoItemView>("KPhotoItemView")
                            .outlet("ui_imgViewPhoto", &KPhotoItemView::ui_imgViewPhoto)
                            .action("onPhoto", &KPhotoItemView::onPhoto);

}  // namespace

KPhotoItemView::~KPhotoItemView() = default;
