function (id) {
  var container = scrollContainer();
  var el = handleAt(id);
  if (!el || el.tagName !== 'A') return null;
  var url;
  try { url = new URL(el.getAttribute('href') || '', location.href); } catch (e) { return null; }
  if (url.origin + url.pathname !== location.origin + location.pathname || url.hash.length < 2) return null;
  var target = null;
  try { target = document.getElementById(decodeURIComponent(url.hash.slice(1))); } catch (e) {}
  if (!target) {
    try { target = document.querySelector(url.hash); } catch (e) {}
  }
  if (!target) return null;
  var bar = null;
  var bars = document.querySelectorAll('header,nav');
  for (var i = 0; i < bars.length && !bar; i++) {
    var position = getComputedStyle(bars[i]).position;
    if (position === 'fixed' || position === 'sticky') bar = bars[i];
  }
  return Math.max(0, offsetIn(container, target) - (bar ? bar.offsetHeight : 0) - 12);
}
