#pragma once

#include <functional>
#include <string>
#include <vector>

// How the library store puts up its alerts. By default each one is shown as an interface alert
// (ui::AlertView with its one button as the cancel button) and kept in the list of the alerts
// shown, which tests read; a presenter installed in its place takes the alerts instead.
//
// show() may be called from any thread. It never waits and never presents at once: the alert is
// handed to the main run loop and presented there on a later turn, so the presenter, the list and
// the setters below all belong to the main thread.
struct KVideoDataModelAlert {
  std::string title;
  std::string message;
  std::string button;  // the one button that dismisses it
  friend bool operator==(const KVideoDataModelAlert&, const KVideoDataModelAlert&) = default;
};

class KVideoDataModelAlerts {
 public:
  using Presenter = std::function<void(const KVideoDataModelAlert&)>;

  static void show(KVideoDataModelAlert alert);

  // Replaces the presenter; an empty one goes back to showing interface alerts. Main thread.
  static void setPresenter(Presenter presenter);
  // The alerts shown as interface alerts, oldest first (whether or not still up). Main thread.
  static const std::vector<KVideoDataModelAlert>& recorded();
  static void clearRecorded();
};
