function () {
  var container = window.__tvSc;
  var saved = window.__tvSaved || ['', '', ''];
  document.documentElement.style.scrollBehavior = saved[0];
  if (document.body) document.body.style.scrollBehavior = saved[1];
  if (container) container.style.scrollBehavior = saved[2];
  return null;
}
