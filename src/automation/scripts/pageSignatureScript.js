function () {
  var focused = document.activeElement;
  while (focused && focused.shadowRoot && focused.shadowRoot.activeElement) focused = focused.shadowRoot.activeElement;
  var focus = focused ? focused.tagName + (focused.id || '') + (focused.getAttribute('aria-label') || '') : '';
  return [
    location.href,
    document.title,
    document.body ? document.body.innerText.length : 0,
    document.getElementsByTagName('*').length,
    focus,
    document.querySelectorAll('[aria-expanded="true"]').length
  ].join('|');
}
