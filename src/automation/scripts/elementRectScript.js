function (id) {
  var el = handleAt(id);
  if (!el) return null;
  var r = el.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height];
}
