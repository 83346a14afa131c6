function (id, ch) {
  var el = handleAt(id);
  if (!el) return null;
  if (el.isContentEditable) {
    document.execCommand('insertText', false, ch);
    return null;
  }
  var proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  el.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, composed: true }));
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, el.value + ch);
  el.dispatchEvent(new InputEvent('input', { data: ch, inputType: 'insertText', bubbles: true, composed: true }));
  el.dispatchEvent(new KeyboardEvent('keyup', { key: ch, bubbles: true, composed: true }));
  return null;
}
