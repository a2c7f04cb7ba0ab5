#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/model/QDShareSite.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"

// What the upload form reads from and hands to the screen that laid it over itself (the library
// screen).
class KVideoShareInfoViewOwner {
 public:
  virtual ~KVideoShareInfoViewOwner() = default;
  // The site the upload goes to; its categories fill the form's table.
  virtual std::shared_ptr<QDShareSite> m_curShareSite() const = 0;
  // 0 high, 2 low.
  virtual void setM_videoQuality(int quality) = 0;
  virtual void setM_strShareTitle(const std::string& title) = 0;
  virtual void setM_strShareDescription(const std::string& description) = 0;
  // Uploads the current movie with the title and description set before.
  virtual void shareCurrentMovie() = 0;
};

// The upload form: a title, a description of at most 140 characters, a category of the site and
// a quality, then submit or cancel. Laid over the library screen from "KVideoShareInfoView"
// ("_iPad" on the tablet idiom) once the site is authorised. The category choice is written into
// the site record as its default category at once (the first category when the form is shown),
// whether or not the user submits. The form closes itself by fading out over 0.25 s. Main
// thread only.
class KVideoShareInfoView : public ui::View,
                            public ui::TextFieldDelegate,
                            public ui::TextViewDelegate,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  static constexpr const char* kInterfaceName = "KVideoShareInfoView";
  static constexpr const char* kDefaultTitle = "Recorded with Quib Movie App";
  static constexpr const char* kCategoryCellIdentifier = "KUIModeDataItemView";
  static constexpr int kMaxDescriptionLength = 140;
  static constexpr int kHighQuality = 0;
  static constexpr int kLowQuality = 2;
  static constexpr double kMoveSeconds = 0.25;
  static constexpr float kCategorySlideTablet = -542;
  static constexpr float kCategorySlidePhone = -430;
  static constexpr float kTitleEditingLift = -20;
  static constexpr float kDescriptionEditingLift = -120;
  // Phone idiom, no categories: where the description's container moves up to.
  static constexpr float kDescriptionYWithoutCategories = 49;
  static constexpr float kClosedScale = 0.7f;

  KVideoShareInfoView();
  explicit KVideoShareInfoView(const ui::Rect& frame);
  // Out of line, so that whatever uses the class links its interface registration.
  ~KVideoShareInfoView() override;

  // The form of the current idiom's interface file (its first object); null when the file has
  // none.
  static std::shared_ptr<KVideoShareInfoView> loadFromInterfaceFile(const std::shared_ptr<ui::Responder>& owner);

  // The current site's categories, taken when the form is shown, in the site's own order.
  const std::vector<std::shared_ptr<QDCategory>>& m_arrCat() const { return m_arrCat_; }
  void setM_arrCat(std::vector<std::shared_ptr<QDCategory>> categories) { m_arrCat_ = std::move(categories); }
  // The library screen, not owned.
  std::shared_ptr<KVideoShareInfoViewOwner> m_KVideoManagerController() const {
    return m_KVideoManagerController_.lock();
  }
  void setM_KVideoManagerController(std::weak_ptr<KVideoShareInfoViewOwner> owner) {
    m_KVideoManagerController_ = std::move(owner);
  }

  // Outlets.
  std::weak_ptr<ui::TextField> ui_textFieldTitle;
  std::weak_ptr<ui::TextView> ui_textView;  // inside a container of its own
  std::weak_ptr<ui::Button> ui_btHigh;
  std::weak_ptr<ui::Button> ui_btLow;
  std::weak_ptr<ui::Button> ui_btCategory;  // inside a container of its own
  std::weak_ptr<ui::ImageView> ui_categorybgview;
  std::weak_ptr<ui::ImageView> ui_categoryselectview;
  std::weak_ptr<ui::Label> ui_categoryTitle;
  std::weak_ptr<ui::ScrollView> ui_scrollView;  // its superview's superview is the form's panel
  std::weak_ptr<ui::TableView> ui_tableviewCat;
  std::weak_ptr<ui::ImageView> ui_imgviewLogo;
  std::weak_ptr<ui::Label> ui_labelTitle;
  // Buttons of the file wired to onSubmit and onCancel, by which scripts find them.
  std::weak_ptr<ui::Button> ui_btSubmit;
  std::weak_ptr<ui::Button> ui_btCancel;

  // The panel that holds the form's fields (moves up while the keyboard is in use).
  std::shared_ptr<ui::View> panel() const;

  // Actions; sender is null when called from code.
  void onSubmit(ui::Responder* sender);
  void onCancel(ui::Responder* sender);
  void onHighQuality(ui::Responder* sender);
  void onLowQuality(ui::Responder* sender);
  void onCategory(ui::Responder* sender);

  // View.
  void willMoveToSuperview(ui::View* newSuperview) override;

  // Category table.
  int numberOfSectionsInTableView(ui::TableView& tableView) override;
  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

  // Title field.
  void textFieldDidBeginEditing(ui::TextField& field) override;
  bool textFieldShouldReturn(ui::TextField& field) override;

  // Description.
  bool textViewShouldBeginEditing(ui::TextView& view) override;
  void textViewDidBeginEditing(ui::TextView& view) override;
  bool textViewShouldEndEditing(ui::TextView& view) override;
  void textViewDidEndEditing(ui::TextView& view) override;
  bool textViewShouldChangeTextInRange(ui::TextView& view, ui::TextRange range,
                                       const std::string& replacement) override;
  void textViewDidChangeSelection(ui::TextView& view) override;

 private:
  void setUpCategories();
  void chooseCategory(const std::shared_ptr<QDCategory>& category);
  void slideCategories(bool in);
  void movePanel(float y);

  std::vector<std::shared_ptr<QDCategory>> m_arrCat_;
  std::weak_ptr<KVideoShareInfoViewOwner> m_KVideoManagerController_;
};
