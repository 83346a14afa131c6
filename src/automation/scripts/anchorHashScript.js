function (id) {
  var el = handleAt(id);
  if (!el) return null;
  try {
    var url = new URL(el.getAttribute('href') || '', location.href);
    history.replaceState(history.state, '', url.hash);
  } catch (e) {}
  return null;
}
