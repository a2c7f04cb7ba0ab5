#pragma once

#include <functional>
#include <string>
#include <vector>

// How the library store puts up its alerts. The user-interface layer installs a presenter that
// shows a real alert; until it does, the default presenter records each alert in a list that
// tests read.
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

  // Replaces the presenter; an empty one goes back to recording. Main thread.
  static void setPresenter(Presenter presenter);
  // What the recording presenter has received, oldest first. Main thread.
  static const std::vector<KVideoDataModelAlert>& recorded();
  static void clearRecorded();
};
