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
  function isShown(style) { return style.display !== 'none' && style.visibility !== 'hidden'; }
  function isToggleInput(el) {
    return tagOf(el) === 'input' && (el.type === 'checkbox' || el.type === 'radio');
  }
  // A custom switch or check: the real checkbox is hidden away and its label is what people see
  // and click. The label then stands for the checkbox.
  function hiddenToggleOf(label) {
    var input = label.control;
    if (!input || !isToggleInput(input) || input.disabled) return null;
    var r = input.getBoundingClientRect();
    return r.width < 6 || r.height < 6 || !isShown(getComputedStyle(input)) ? input : null;
  }
  // Never read: a field's value says nothing of what it is, and these hold secrets.
  function isSecretField(el) {
    if (tagOf(el) !== 'input') return false;
    return el.type === 'password'
      || /password|one-time-code|cc-number|cc-csc/i.test(el.getAttribute('autocomplete') || '');
  }
  function isCandidate(el) {
    var tag = tagOf(el);
    if (tag === 'label') return hiddenToggleOf(el) !== null;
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

  var dialogs = [];
  for (var d = 0; d < all.length; d++) {
    var candidate = all[d];
    var dialogRole = candidate.getAttribute('role');
    var dialogTag = tagOf(candidate);
    if (dialogRole === 'dialog' || dialogRole === 'alertdialog' || dialogTag === 'dialog' || /-dialog$/.test(dialogTag)) {
      // A panel kept off screen or faded out until it opens is not open.
      var box = candidate.getBoundingClientRect();
      var dialogStyle = getComputedStyle(candidate);
      var onScreen = box.right > 0 && box.bottom > 0 && box.left < vw && box.top < vh;
      if (box.width > 100 && box.height > 60 && onScreen && isShown(dialogStyle) && parseFloat(dialogStyle.opacity) !== 0) {
        dialogs.push(candidate);
      }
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

  // The words around a control that has none of its own, leaving out those of the buttons and
  // other controls beside it, which name something else.
  var NEIGHBOURS = 'button,[role=button],[role=switch],[role=checkbox],[role=radio],[role=tab],[role=menuitem],select,textarea,summary';
  function textBeside(container, self) {
    var words = [];
    var walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      var parent = n.parentElement;
      if (!parent || parent.getClientRects().length === 0 || parent.closest('script,style,noscript')) continue;
      if (getComputedStyle(parent).visibility === 'hidden') continue;
      var neighbour = parent.closest(NEIGHBOURS);
      if (neighbour && neighbour !== self && containsNode(container, neighbour) && !containsNode(neighbour, self)) continue;
      words.push(n.nodeValue);
    }
    return clean(words.join(' '));
  }

  // Where a control sits, by the part of the page that holds it, then by its position alone.
  var styles = new Map();
  function styleOf(el) {
    if (!styles.has(el)) styles.set(el, getComputedStyle(el));
    return styles.get(el);
  }
  function parentOf(node) {
    return node.parentElement || (node.parentNode && node.parentNode.host) || null;
  }
  function isBanner(el) {
    if (el.getAttribute('role') === 'banner') return true;
    return tagOf(el) === 'header' && !parentOf(el).closest('article,aside,main,nav,section,[role=main]');
  }
  function sideOf(box) {
    if (box.width >= 0.4 * vw || box.height <= box.width) return '';
    if (box.left < 0.3 * vw) return 'left menu';
    if (box.right > 0.7 * vw) return 'right side';
    return '';
  }
  function containerPlace(el, off) {
    for (var n = parentOf(el); n && n !== document.body && n !== document.documentElement; n = parentOf(n)) {
      var tag = tagOf(n), role = n.getAttribute('role');
      if (tag === 'main' || role === 'main') return 'main';
      var box = n.getBoundingClientRect();
      if (tag === 'nav' || tag === 'aside' || role === 'navigation' || role === 'complementary') {
        var side = sideOf(box);
        if (side) return side;
      }
      var atTop = !off && box.top < 64 && box.height < 0.4 * vh;
      if (isBanner(n) && atTop) return 'top bar';
      var position = styleOf(n).position;
      if (position === 'fixed' || position === 'sticky') {
        if (atTop && box.top <= 8 && box.width >= 0.5 * vw) return 'top bar';
        if (box.height >= 0.5 * vh) {
          var pinned = sideOf(box);
          if (pinned) return pinned;
        }
      }
    }
    return '';
  }
  function placeOf(el, r, off) {
    if (inDialog(el)) return 'dialog';
    return containerPlace(el, off)
      || (!off && r.top < 64 ? 'top bar'
      : r.left < 260 && r.width < 280 ? 'left menu'
      : r.left > 0.68 * vw && r.width < 0.32 * vw ? 'right side'
      : 'main');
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

    // A label standing in for a hidden toggle is named and described by that toggle.
    var toggle = tag === 'label' ? hiddenToggleOf(el) : null;
    var field = toggle || el;
    var fieldTag = tagOf(field);
    var roleAttr = field.getAttribute('role') || '';
    var isSwitchLike = isToggleInput(field) || roleAttr === 'checkbox' || roleAttr === 'radio' || roleAttr === 'switch';
    var label = field.hasAttribute('aria-labelledby') ? labelledBy(field) : '';
    if (!label) label = clean(field.getAttribute('aria-label'));
    if (!label) label = clean(field.getAttribute('title'));
    if (/^[a-z0-9]+([-_][a-z0-9]+)+$/.test(label)) label = '';
    if (!label && toggle) label = ownText;
    if (!label && field.labels && field.labels.length) label = clean(field.labels[0].innerText);
    // A list box's inner text is all of its options; its chosen option is its state instead.
    var own = toggle || fieldTag === 'select' ? ''
      : ownText || (!isToggle && !isSecretField(el) && typeof el.value === 'string' ? clean(el.value) : '');
    if (!label) label = own;
    else if (own && own.length < 60 && label.indexOf(own) < 0) label = label + ' \u2014 ' + own;
    if (!label) label = clean(el.getAttribute('placeholder')) || clean(el.getAttribute('alt'));
    if (!label && isSwitchLike) {
      var row = field.closest('li,tr,[role=row],[role=listitem],[role=option],label') || field.parentElement;
      if (row) label = textBeside(row, el);
      if (!label && toggle && el.parentElement) label = textBeside(el.parentElement, el);
      label = label.slice(0, 70);
    }
    if (!label) label = iconLabel(el);
    label = clean(label).slice(0, 80);
    if (!label && tag !== 'input' && tag !== 'textarea' && tag !== 'select') continue;

    var role = tag === 'a' ? 'link'
      : fieldTag === 'input' ? roleAttr || 'input:' + (field.type || 'text')
      : el.isContentEditable ? 'textbox'
      : roleAttr || tag;
    var where = placeOf(el, r, off);
    var extra = tag === 'a' ? (el.getAttribute('href') || '').slice(0, 90)
      : el.getAttribute('placeholder') ? 'placeholder: ' + el.getAttribute('placeholder').slice(0, 40)
      : fieldTag === 'select' && field.selectedOptions && field.selectedOptions.length
        ? 'chosen: ' + clean(field.selectedOptions[0].text).slice(0, 40)
      : '';
    var flags = [];
    if (field.getAttribute('aria-checked') === 'true' || field.getAttribute('aria-selected') === 'true'
      || field.getAttribute('aria-pressed') === 'true' || (fieldTag === 'input' && field.checked === true)) {
      flags.push('selected');
    }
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
