function (id) {
  var el = handleAt(id);
  if (!el) return false;
  var r = el.getBoundingClientRect();
  var cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  var target = deepestAt(cx, cy);
  if (!target || !containsNode(el, target)) target = el;
  var options = { bubbles: true, cancelable: true, composed: true, clientX: cx, clientY: cy, button: 0, view: window };
  var pointer = Object.assign({ pointerId: 1, isPrimary: true }, options);
  target.dispatchEvent(new PointerEvent('pointerdown', pointer));
  target.dispatchEvent(new MouseEvent('mousedown', options));
  if (typeof el.focus === 'function') el.focus({ preventScroll: true });
  target.dispatchEvent(new PointerEvent('pointerup', pointer));
  target.dispatchEvent(new MouseEvent('mouseup', options));
  target.dispatchEvent(new MouseEvent('click', options));
  return true;
}
