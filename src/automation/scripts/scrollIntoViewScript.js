function (id) {
  var el = handleAt(id);
  if (!el) return false;
  var r = el.getBoundingClientRect();
  if (r.top >= 70 && r.bottom <= window.innerHeight - 40) return true;
  el.scrollIntoView({ block: 'center', behavior: 'smooth' });
  return true;
}
