// Shared by every page script; pasted into the same function scope, so nothing leaks to the page.
function clean(text) {
  return text == null ? '' : String(text).replace(/\s+/g, ' ').trim();
}
// The deepest element at a viewport point, entering open shadow roots.
function deepestAt(x, y) {
  var el = document.elementFromPoint(x, y);
  while (el && el.shadowRoot) {
    var inner = el.shadowRoot.elementFromPoint(x, y);
    if (!inner || inner === el) break;
    el = inner;
  }
  return el;
}
// Whether `node` is `a` or lies inside it, passing from shadow roots to their hosts.
function containsNode(a, node) {
  for (var n = node; n; n = n.parentNode || (n.nodeType === 11 ? n.host : null) || null) {
    if (n === a) return true;
  }
  return false;
}
// The control at `id` of the latest reading, or undefined when it is gone.
function handleAt(id) {
  var els = window.__tvEls || [];
  return els[id];
}
function rootScroller() {
  return document.scrollingElement || document.documentElement;
}
// The element that scrolls the page: the document, unless it barely scrolls and an inner pane does.
function scrollContainer() {
  var root = rootScroller();
  var vh = window.innerHeight;
  if (root.scrollHeight - vh > 40) return root;
  var best = null;
  var all = document.body ? document.body.querySelectorAll('*') : [];
  for (var i = 0; i < all.length; i++) {
    var e = all[i];
    if (e.scrollHeight - e.clientHeight > 200 && e.clientHeight > vh / 2) {
      var overflow = getComputedStyle(e).overflowY;
      if ((overflow === 'auto' || overflow === 'scroll') && (!best || e.scrollHeight > best.scrollHeight)) best = e;
    }
  }
  return best || root;
}
function offsetIn(container, el) {
  var top = el.getBoundingClientRect().top + container.scrollTop;
  if (container !== rootScroller()) top -= container.getBoundingClientRect().top;
  return top;
}
