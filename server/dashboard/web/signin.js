// The sign-in page: says why the last attempt failed.
"use strict";
document.addEventListener("DOMContentLoaded", () => {
  const reason = new URLSearchParams(location.search).get("error");
  const texts = { refused: "Wrong user name or password.", limited: "Too many attempts: try again in a minute." };
  if (reason && texts[reason]) {
    const box = document.getElementById("signin-error");
    box.textContent = texts[reason];
    box.hidden = false;
  }
});
