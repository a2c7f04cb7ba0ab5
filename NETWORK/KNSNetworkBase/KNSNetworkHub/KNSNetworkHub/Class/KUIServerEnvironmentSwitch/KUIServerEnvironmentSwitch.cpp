/*
 * Builds a bar and a table in code, fills the table from the environment list and drives a switch
 * when a row is tapped. Row count, cell text and taps all go through m_dicData, which viewDidLoad
 * fills before the table is drawn. A tap hands the chosen name to the shared hub model, whose
 * completion comes back to switchEnded; only a switch without error goes on to sign in and notify.
 * The views may be unloaded while a switch is running, so its end can't count on them.
 */
#include "KUIServerEnvironmentSwitch.h"

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/KNSNetworkHub/Class/KNSNetBasicModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {

namespace Autoresizing = ui::Autoresizing;

constexpr unsigned kFlexibleAll = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleWidth |
                                  Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleTopMargin |
                                  Autoresizing::FlexibleHeight | Autoresizing::FlexibleBottomMargin;
constexpr ui::Color kBarColor = ui::Color::rgba(1, 0.5f, 0);
constexpr ui::Color kCurrentColor = ui::Color::rgba(0.7f, 0, 0);
constexpr float kFontSize = 12;

// One flag is enough to block a tap, since each stands for a request that a switch would cut
// across.
bool hubIsBusy(const KNSNetBasicModel& model) {
  return model.m_bLookingUpServer || model.m_bDeviceRegistering || model.m_bDeviceSigning;
}

}  // namespace

std::shared_ptr<KUIServerEnvironmentSwitch> KUIServerEnvironmentSwitch::create() {
  return std::make_shared<KUIServerEnvironmentSwitch>();
}

KUIServerEnvironmentSwitch::KUIServerEnvironmentSwitch() = default;

KUIServerEnvironmentSwitch::~KUIServerEnvironmentSwitch() = default;

void KUIServerEnvironmentSwitch::loadView() {
  const ui::Rect bounds = ui::Screen::bounds();
  const float width = bounds.size.width;
  auto root = std::make_shared<ui::View>(bounds);
  root->setAutoresizingMask(kFlexibleAll);
  root->setContentMode(ui::ContentMode::ScaleToFill);

  auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, width, kBarHeight});
  bar->setBackgroundColor(kBarColor);
  bar->setAutoresizingMask(kFlexibleAll);
  root->addSubview(bar);

  back_ = std::make_shared<ui::Button>(ui::Rect{5, 5, 80, 35}, ui::ButtonType::Custom);
  back_->setTitle(std::string(kBackTitle), ui::ControlState::Normal);
  back_->setAutoresizingMask(Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleTopMargin |
                             Autoresizing::FlexibleHeight | Autoresizing::FlexibleBottomMargin);
  back_->addTarget(
      this, [this](ui::Control&, const ui::Event*) { onBack(); }, ui::ControlEvent::TouchUpInside);
  bar->addSubview(back_);

  // Centred by arithmetic: on a width of 320 the label runs from 60 to 260.
  ui_labelTitle = std::make_shared<ui::Label>(ui::Rect{width / 2 - 100, 0, 200, kBarHeight});
  ui_labelTitle->setText(kConnectingText);
  ui_labelTitle->setTextAlignment(ui::TextAlignment::Center);
  ui_labelTitle->setBackgroundColor(ui::Color::clear());
  ui_labelTitle->setFont(ui::Font::systemFontOfSize(kFontSize));
  ui_labelTitle->setAutoresizingMask(kFlexibleAll);
  bar->addSubview(ui_labelTitle);

  // The table takes what the bar leaves: with a height of 480 it starts at 45 and is 435 high.
  ui_tableView = std::make_shared<ui::TableView>(ui::Rect{0, kBarHeight, width, bounds.size.height - kBarHeight},
                                                 ui::TableViewStyle::Plain);
  ui_tableView->setAutoresizingMask(kFlexibleAll);
  auto self = std::static_pointer_cast<KUIServerEnvironmentSwitch>(sharedController());
  // Weak references, because the screen owns the table; strong ones back to the screen would form
  // a cycle and neither would be freed.
  ui_tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  ui_tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  root->addSubview(ui_tableView);
  setView(std::move(root));
}

// The label is built visible and hidden here, as no switch is running yet. The list has to be
// loaded before reloadData, which asks for the row count.
void KUIServerEnvironmentSwitch::viewDidLoad() {
  ui_labelTitle->setHidden(true);
  initDataSource();
  ui_tableView->reloadData();
}

// Drops the references to the two views; switchEnded tests the label for this reason.
void KUIServerEnvironmentSwitch::viewDidUnload() {
  ui_labelTitle.reset();
  ui_tableView.reset();
}

void KUIServerEnvironmentSwitch::onBack() {
  // One dismissal however often Back is tapped during it; each opening makes a new screen.
  if (leaving_) return;
  leaving_ = true;
  dismissViewControllerAnimated(true);
}

void KUIServerEnvironmentSwitch::signInAnew(KNSCompletion completion) {
  const auto model = KNSNetBasicModel::sharedObject();
  // Must come before the sign-in, which would otherwise start with the key of the environment just
  // left.
  model->setM_strAuthKey(std::nullopt);
  model->signinClientWithCompletionHandler(std::move(completion));
}

void KUIServerEnvironmentSwitch::initDataSource() { m_dicData = KNSNetBasicModel::loadServerEnvironments(); }

// Drawing, highlighting and tapping share this lookup, so a row means the same environment in
// each. With three names, row 2 gives the third, while rows -1 and 3 give nullopt, as does any row
// when the list couldn't be loaded.
std::optional<std::string> KUIServerEnvironmentSwitch::environmentAtRow(int row) const {
  const auto* environments = m_dicData.asDictionary();
  if (!environments || row < 0) return std::nullopt;
  const std::vector<std::string> names = environments->keys();
  if (static_cast<std::size_t>(row) >= names.size()) return std::nullopt;
  return names[static_cast<std::size_t>(row)];
}

int KUIServerEnvironmentSwitch::tableViewNumberOfRowsInSection(ui::TableView&, int) {
  // A list that couldn't be loaded gives an empty table rather than an error.
  return m_dicData.isDictionary() ? static_cast<int>(m_dicData.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> KUIServerEnvironmentSwitch::tableViewCellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
  // A reused cell still has the look of its former row, so text, font and colour are set on each
  // pass, black included.
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
  const std::optional<std::string> name = environmentAtRow(indexPath.row);
  const auto label = cell->textLabel();
  // An entry without a display name still gives a row that can be tapped.
  label->setText(name ? m_dicData.get(*name).get("name_cn").stringValue() : std::string());
  label->setFont(ui::Font::boldSystemFontOfSize(kFontSize));
  // The test of name comes first because dereferencing an empty optional is undefined.
  const bool current = name && *name == KNSNetBasicModel::sharedObject()->m_strCurrentServerEnvironment();
  label->setTextColor(current ? kCurrentColor : ui::Color::black());
  return cell;
}

void KUIServerEnvironmentSwitch::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView,
                                                                  const ui::IndexPath& indexPath) {
  const auto model = KNSNetBasicModel::sharedObject();
  const std::optional<std::string> name = environmentAtRow(indexPath.row);
  if (hubIsBusy(*model) || !name) {
    // Nothing switches; the row must not stay drawn as chosen.
    tableView.deselectRowAtIndexPath(indexPath, true);
    return;
  }
  // Shown before the switch starts, so that a completion running before the call returns still
  // hides it last.
  ui_labelTitle->setHidden(false);
  // The completion holds the screen until it has run, even after Back.
  auto self = std::static_pointer_cast<KUIServerEnvironmentSwitch>(sharedController());
  model->changeServerEnvironment(
      *name, [self](const foundation::Value&, const KNSOptionalError& error) { self->switchEnded(error); });
  // Draws the rows again so that the dark red follows the hub's current environment without
  // waiting for the lookup to end.
  tableView.reloadData();
  tableView.deselectRowAtIndexPath(indexPath, true);
}

// The label is hidden on success and failure alike. After an error the device's key is kept, and
// there is neither a sign-in nor a notification.
void KUIServerEnvironmentSwitch::switchEnded(const KNSOptionalError& error) {
  if (ui_labelTitle) ui_labelTitle->setHidden(true);
  if (error) return;
  // The result of the sign-in is dropped here, so observers of the notification below can't take
  // it as proof that the device is signed in.
  signInAnew([](const foundation::Value&, const KNSOptionalError&) {});
  foundation::NotificationCenter::defaultCenter().post(kNotificationDidChangeServerEnvironment, this);
}
