// The few messages the View frame may send. The frame runs the document's
// own scripts, so anything else, or anything from another window, is dropped.
import type { TextAnchor } from '../review-comments/review-types';

export type FrameMessage =
  | { type: 'quor-review'; action: 'menu'; x: number; y: number; anchor: TextAnchor }
  | { type: 'quor-review'; action: 'resolve'; id: string }
  | { type: 'quor-review'; action: 'scroll'; y: number }
  | { type: 'quor-review'; action: 'save' }
  | { type: 'quor-review'; action: 'click' };

const isText = (v: unknown, max: number) => typeof v === 'string' && v.length <= max;
const isNumber = (v: unknown) => typeof v === 'number' && Number.isFinite(v);

export function readFrameMessage(
  event: MessageEvent,
  frameWindow: Window | null | undefined,
): FrameMessage | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const d = event.data as Record<string, unknown> | null;
  if (typeof d !== 'object' || d === null || d.type !== 'quor-review') return null;
  if (d.action === 'resolve' && isText(d.id, 200))
    return { type: 'quor-review', action: 'resolve', id: d.id as string };
  if (d.action === 'save') return { type: 'quor-review', action: 'save' };
  if (d.action === 'click') return { type: 'quor-review', action: 'click' };
  if (d.action === 'scroll' && isNumber(d.y))
    return { type: 'quor-review', action: 'scroll', y: d.y as number };
  if (d.action === 'menu' && isNumber(d.x) && isNumber(d.y)) {
    const a = d.anchor as Record<string, unknown> | null;
    if (typeof a !== 'object' || a === null || !isText(a.quote, 100_000)) return null;
    if (a.prefix !== undefined && !isText(a.prefix, 32)) return null;
    if (a.suffix !== undefined && !isText(a.suffix, 32)) return null;
    const anchor: TextAnchor = { quote: a.quote as string };
    if (a.prefix) anchor.prefix = a.prefix as string;
    if (a.suffix) anchor.suffix = a.suffix as string;
    return { type: 'quor-review', action: 'menu', x: d.x as number, y: d.y as number, anchor };
  }
  return null;
}

// Runs inside the frame: reports right-clicks on a selection, resolves, the
// save keys, clicks and scroll positions to the parent; opens a comment or
// restores the scroll position when the parent asks. Links never navigate
// the frame: one to "#id" scrolls there, any other does nothing.
export const kFrameHelper = `(function(){
var P=window.parent;
function post(m){m.type='quor-review';P.postMessage(m,'*');}
window.__quorResolve=function(id){post({action:'resolve',id:String(id)});};
document.addEventListener('contextmenu',function(e){var s=window.getSelection();if(!s||!s.rangeCount||s.isCollapsed)return;
var r=s.getRangeAt(0),q=r.toString();if(!q.trim())return;
var b=document.createRange();b.selectNodeContents(document.body);b.setEnd(r.startContainer,r.startOffset);
var a=document.createRange();a.selectNodeContents(document.body);a.setStart(r.endContainer,r.endOffset);
var an={quote:q},p=b.toString().slice(-32),x=a.toString().slice(0,32);if(p)an.prefix=p;if(x)an.suffix=x;
e.preventDefault();post({action:'menu',x:e.clientX,y:e.clientY,anchor:an});},true);
document.addEventListener('keydown',function(e){if((e.ctrlKey||e.metaKey)&&(e.key==='s'||e.key==='S')){e.preventDefault();e.stopImmediatePropagation();post({action:'save'});}},true);
document.addEventListener('click',function(e){post({action:'click'});var t=e.target,a=t&&t.closest?t.closest('a[href]'):null;if(!a)return;
var h=a.getAttribute('href')||'';if(!h)return;e.preventDefault();if(h.charAt(0)!=='#')return;var id;try{id=decodeURIComponent(h.slice(1));}catch(x){id=h.slice(1);}
var el=document.getElementById(id);if(el)el.scrollIntoView();},true);
var t=0;window.addEventListener('scroll',function(){clearTimeout(t);t=setTimeout(function(){post({action:'scroll',y:window.scrollY});},100);});
window.addEventListener('message',function(e){if(e.source!==P)return;var d=e.data||{};
if(d.type==='quor-open'&&window.__quorOpenComment)window.__quorOpenComment(String(d.id));
if(d.type==='quor-scroll')window.scrollTo(0,Number(d.y)||0);});
})();`;
