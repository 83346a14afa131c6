function () {
  var vw = window.innerWidth, vh = window.innerHeight;
  var CONTROL_ROLES = ['button', 'link', 'tab', 'menuitem', 'menuitemradio', 'menuitemcheckbox', 'option', 'radio',
    'checkbox', 'switch', 'combobox', 'textbox', 'searchbox', 'listitem', 'treeitem', 'row'];
  var PROSE = 'article,[role=article],.markdown-body,p,blockquote,td';
  var MAX_CONTROLS = 260, MAX_TEXT = 4500;

  // Every element in document order, each open shadow tree right after its host.
  var all = [];
  (function collect(root) {
    var list = root.querySelectorAll('*');
    for (var i = 0; i < list.length; i++) {
      all.push(list[i]);
      if (list[i].shadowRoot) collect(list[i].shadowRoot);
    }
  })(document);

  function tagOf(el) { return el.tagName.toLowerCase(); }
  function isEditingHost(el) { return el.isContentEditable && el.hasAttribute('contenteditable'); }
  function isCandidate(el) {
    var tag = tagOf(el);
    if (tag === 'a') {
      if (el.hasAttribute('href') || (el.getAttribute('role') || '') !== '') return true;
    } else if (tag === 'button' || tag === 'textarea' || tag === 'select' || tag === 'summary') {
      return true;
    } else if (tag === 'input') {
      if (el.type !== 'hidden') return true;
    }
    if (CONTROL_ROLES.indexOf(el.getAttribute('role')) >= 0) return true;
    if (isEditingHost(el)) return true;
    if (el.hasAttribute('onclick')) return true;
    if (el.hasAttribute('tabindex')) {
      var value = el.getAttribute('tabindex').trim();
      var index = value === '' ? 0 : parseInt(value, 10);
      if (index >= 0) {
        var length = clean(el.innerText).length;
        if (length >= 1 && length <= 59) return true;
      }
    }
    return false;
  }
  function isShown(style) { return style.display !== 'none' && style.visibility !== 'hidden'; }

  var dialogs = [];
  for (var d = 0; d < all.length; d++) {
    var candidate = all[d];
    var dialogRole = candidate.getAttribute('role');
    var dialogTag = tagOf(candidate);
    if (dialogRole === 'dialog' || dialogRole === 'alertdialog' || dialogTag === 'dialog' || /-dialog$/.test(dialogTag)) {
      var box = candidate.getBoundingClientRect();
      if (box.width > 100 && box.height > 60 && isShown(getComputedStyle(candidate))) dialogs.push(candidate);
    }
  }
  function inDialog(el) {
    for (var i = 0; i < dialogs.length; i++) if (containsNode(dialogs[i], el)) return true;
    return false;
  }

  function labelledBy(el) {
    var ids = (el.getAttribute('aria-labelledby') || '').split(/\s+/);
    var root = el.getRootNode();
    var texts = [];
    for (var i = 0; i < ids.length; i++) {
      if (!ids[i]) continue;
      var named = (root.getElementById ? root.getElementById(ids[i]) : null) || document.getElementById(ids[i]);
      if (!named) continue;
      var text = clean(named.innerText) || clean(named.textContent);
      if (text) texts.push(text);
    }
    return texts.join(' ');
  }
  function iconLabel(el) {
    var icon = el.querySelector('svg[class], img[alt], img[src]');
    if (icon && tagOf(icon) === 'svg') {
      var classes = (icon.getAttribute('class') || '').split(/\s+/);
      for (var i = 0; i < classes.length; i++) {
        var name = classes[i];
        if (/^(lucide|icon|fa|bi|ri|tabler|mdi)-/.test(name) && !/^(lucide|icon)-(icon)?$/.test(name)) {
          return name.replace(/^(lucide|icon|fa|bi|ri|tabler|mdi)-/, '').replace(/-/g, ' ') + ' (icon)';
        }
      }
    }
    if (icon && icon.getAttribute('alt')) return icon.getAttribute('alt');
    var data = el.getAttribute('data-name') || el.getAttribute('data-title') || el.getAttribute('data-icon');
    if (data) return data;
    if (tagOf(el) === 'a' && el.hasAttribute('href')) {
      var pieces = el.getAttribute('href').split(/[?#]/)[0].split('/').filter(function (p) { return p !== ''; });
      if (pieces.length) {
        try {
          return decodeURIComponent(pieces[pieces.length - 1]).replace(/[-_]/g, ' ');
        } catch (e) {
          return '';
        }
      }
    }
    return '';
  }

  var handles = [], entries = [], listed = [];
  for (var i = 0; i < all.length && handles.length < MAX_CONTROLS; i++) {
    var el = all[i];
    if (!isCandidate(el)) continue;
    var r = el.getBoundingClientRect();
    if (r.width < 6 || r.height < 6 || r.right < 0 || r.left > vw) continue;
    var tag = tagOf(el);
    var style = getComputedStyle(el);
    var isToggle = tag === 'input' && (el.type === 'checkbox' || el.type === 'radio');
    if (!isShown(style) || (parseFloat(style.opacity) === 0 && !isToggle)) continue;
    if (el.getAttribute('aria-hidden') === 'true' || el.disabled === true) continue;
    var off = r.bottom < 0 ? 'above' : (r.top > vh ? 'below' : '');
    if (off && (dialogs.length || el.closest(PROSE))) continue;
    if (!off) {
      var hit = deepestAt(Math.min(Math.max(r.left + r.width / 2, 1), vw - 1), Math.min(Math.max(r.top + r.height / 2, 1), vh - 1));
      if (hit && !containsNode(hit, el) && !containsNode(el, hit)) continue;
    }
    var ownText = clean(el.innerText);
    var same = false;
    for (var k = 0; k < listed.length && !same; k++) same = listed[k].text === ownText && containsNode(listed[k].el, el);
    if (same) continue;

    var roleAttr = el.getAttribute('role') || '';
    var label = el.hasAttribute('aria-labelledby') ? labelledBy(el) : '';
    if (!label) label = clean(el.getAttribute('aria-label'));
    if (!label) label = clean(el.getAttribute('title'));
    if (/^[a-z0-9]+([-_][a-z0-9]+)+$/.test(label)) label = '';
    if (!label && el.labels && el.labels.length) label = clean(el.labels[0].innerText);
    var own = ownText || (!isToggle && typeof el.value === 'string' ? clean(el.value) : '');
    if (!label) label = own;
    else if (own && own.length < 60 && label.indexOf(own) < 0) label = label + ' \u2014 ' + own;
    if (!label) label = clean(el.getAttribute('placeholder')) || clean(el.getAttribute('alt'));
    if (!label && (isToggle || roleAttr === 'checkbox' || roleAttr === 'radio' || roleAttr === 'switch')) {
      var row = el.closest('li,tr,[role=row],[role=listitem],[role=option],label') || el.parentElement;
      if (row) label = clean(row.innerText).slice(0, 70);
    }
    if (!label) label = iconLabel(el);
    label = clean(label).slice(0, 80);
    if (!label && tag !== 'input' && tag !== 'textarea') continue;

    var role = tag === 'a' ? 'link'
      : tag === 'input' ? 'input:' + (el.type || 'text')
      : el.isContentEditable ? 'textbox'
      : roleAttr || tag;
    var where = inDialog(el) ? 'dialog'
      : !off && r.top < 64 ? 'top bar'
      : r.left < 260 && r.width < 280 ? 'left menu'
      : r.left > 0.68 * vw && r.width < 0.32 * vw ? 'right side'
      : 'main';
    var extra = tag === 'a' ? (el.getAttribute('href') || '').slice(0, 90)
      : el.getAttribute('placeholder') ? 'placeholder: ' + el.getAttribute('placeholder').slice(0, 40)
      : '';
    var flags = [];
    if (el.getAttribute('aria-checked') === 'true' || el.getAttribute('aria-selected') === 'true' || el.checked === true) flags.push('selected');
    if (el.getAttribute('aria-expanded') === 'true') flags.push('open');
    if (off) flags.push(off + ' (scroll)');
    for (var f = 0; f < flags.length; f++) extra = extra ? extra + ', ' + flags[f] : flags[f];

    handles.push(el);
    listed.push({ el: el, text: ownText });
    entries.push({ id: handles.length - 1, role: role, label: label, extra: extra, where: where,
      x: r.left, y: r.top, w: r.width, h: r.height });
  }
  window.__tvEls = handles;

  // Visible text: the open dialogs' when there are any, else the body's; children before a node's own text.
  var roots = dialogs.length ? dialogs : [document.body];
  var taken = new Set(), pieces = [], size = 0;
  for (var t = 0; t < roots.length; t++) {
    if (!roots[t]) continue;
    var nodes = [];
    (function gather(node) {
      var kids = node.children;
      for (var c = 0; c < kids.length; c++) {
        if (kids[c].shadowRoot) gather(kids[c].shadowRoot);
        gather(kids[c]);
      }
      for (var n = node.firstChild; n; n = n.nextSibling) if (n.nodeType === 3) nodes.push(n);
    })(roots[t].shadowRoot || roots[t]);
    for (var j = 0; j < nodes.length; j++) {
      var text = clean(nodes[j].nodeValue);
      if (text.length < 2 || taken.has(text)) continue;
      var parent = nodes[j].parentElement;
      if (!parent) continue;
      var pr = parent.getBoundingClientRect();
      if (pr.height < 4 || pr.bottom < 0 || pr.top > vh || pr.right < 0 || pr.left > vw) continue;
      if (!isShown(getComputedStyle(parent)) || parent.closest('script,style,noscript')) continue;
      taken.add(text);
      pieces.push(text.slice(0, 200));
      size += text.length;
      if (size > MAX_TEXT) break;
    }
  }

  return JSON.stringify({ title: document.title, url: location.href, dialog: dialogs.length > 0,
    elements: entries, text: pieces.join('\n') });
}
