function (id, enter) {
  var el = handleAt(id);
  if (!el) return null;
  el.dispatchEvent(new Event('change', { bubbles: true, composed: true }));
  if (enter) {
    ['keydown', 'keypress', 'keyup'].forEach(function (type) {
      el.dispatchEvent(new KeyboardEvent(type, { key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, composed: true }));
    });
    var form = el.form;
    if (form && typeof form.requestSubmit === 'function') {
      try { form.requestSubmit(); } catch (e) {}
    }
  }
  return null;
}
