// The movie page: switches between the grid and the list. The player page plays the movie in the
// browser's own video element, whose controls need nothing from here.
(function () {
  function showView(view) {
    var grid = document.getElementById("video_grid");
    var list = document.getElementById("video_list");
    if (!grid || !list) return;
    grid.className = view === "list" ? "video_grid hidden" : "video_grid";
    list.className = view === "list" ? "video_list" : "video_list hidden";
    var buttons = document.querySelectorAll(".view_switch .button");
    for (var i = 0; i < buttons.length; i++) {
      var selected = buttons[i].getAttribute("data-view") === view;
      buttons[i].className = buttons[i].className.replace(/ ?selected/, "") + (selected ? " selected" : "");
    }
  }
  document.addEventListener("DOMContentLoaded", function () {
    var buttons = document.querySelectorAll(".view_switch .button");
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].addEventListener("click", function (event) {
        event.preventDefault();
        showView(this.getAttribute("data-view"));
      });
    }
    showView(location.hash === "#list" ? "list" : "grid");
  });
})();
