// The script saved inside reviewed HTML files, so that any browser shows the
// highlights and the comments. It builds every popup with textContent: a
// comment's text is never parsed as markup. Where the page has a function
// __quorShowComment (our View sets one), the popup is not built in the page:
// the function is told the thread and the point, and draws it elsewhere.
export const kCommentRuntime = `(function(){
if(window.__quorCommentsInit)return;window.__quorCommentsInit=true;
function run(){
var el=document.getElementById('quor-comments');if(!el)return;
var list;try{var t=el.textContent||'';list=t.trim()?JSON.parse(t):[];}catch(e){return;}
if(!Array.isArray(list)||!list.length)return;
function look(k){return k==='tag'?['#22a06b','rgba(34,160,107,.22)']:k==='mention'?['#5b8def','rgba(91,141,239,.20)']:['#e8920c','rgba(255,205,60,.42)'];}
function texts(){var out=[],s='',w=document.createTreeWalker(document.body,4),n;
while((n=w.nextNode())){if(n.parentElement&&n.parentElement.closest('[data-quor-id]'))continue;
out.push({n:n,a:s.length,b:s.length+n.data.length});s+=n.data;}return{s:s,nodes:out};}
function ce(a,b){var i=0;while(i<a.length&&i<b.length&&a[a.length-1-i]===b[b.length-1-i])i++;return i;}
function cb(a,b){var i=0;while(i<a.length&&i<b.length&&a[i]===b[i])i++;return i;}
function locate(an,t){if(!an||!an.quote)return -1;var q=an.quote,best=-1,score=-1,at=t.s.indexOf(q);
while(at>=0){var sc=(an.prefix?ce(t.s.slice(0,at),an.prefix):0)+(an.suffix?cb(t.s.slice(at+q.length),an.suffix):0);
if(sc>score){score=sc;best=at;}at=t.s.indexOf(q,at+1);}return best;}
var t=texts(),found=[];
list.forEach(function(th){var at=locate(th.anchor,t);if(at>=0)found.push({th:th,a:at,b:at+th.anchor.quote.length});});
found.sort(function(x,y){return y.a-x.a;});
function place(p){for(var i=0;i<t.nodes.length;i++){var e=t.nodes[i];if(p>=e.a&&p<=e.b)return{n:e.n,o:p-e.a};}return null;}
var marks={};
found.forEach(function(f){var s=place(f.a),e=place(f.b);if(!s||!e)return;
var r=document.createRange();try{r.setStart(s.n,s.o);r.setEnd(e.n,e.o);}catch(x){return;}
var m=document.createElement('span'),lk=look(f.th.kind);m.setAttribute('data-quor-id',String(f.th.id));
m.setAttribute('style','background-color:'+lk[1]+';border-radius:2px;box-shadow:inset 0 -2px 0 '+lk[0]+';cursor:pointer;transition:background-color .12s;');
try{r.surroundContents(m);}catch(x){try{m.appendChild(r.extractContents());r.insertNode(m);}catch(y){return;}}
marks[f.th.id]=m;});
var open=null;
function close(){if(open){open.remove();open=null;}}
function mk(t,css,txt){var e=document.createElement(t);if(css)e.setAttribute('style',css);if(txt!==undefined)e.textContent=txt;return e;}
function when(ts){if(!ts)return '';var d=new Date(ts);if(isNaN(d.getTime()))return '';
try{return d.toLocaleDateString(undefined,{month:'short',day:'numeric'})+' '+d.toLocaleTimeString(undefined,{hour:'2-digit',minute:'2-digit'});}catch(e){return '';}}
function popup(th,x,y){close();if(typeof window.__quorShowComment==='function'){try{window.__quorShowComment(th.id,x,y);}catch(e){}return;}var lk=look(th.kind),a=lk[0];
var p=mk('div','position:fixed;z-index:2147483647;min-width:min(210px,calc(100vw - 12px));max-width:min(330px,calc(100vw - 12px));box-sizing:border-box;background:#fff;color:#1a1a1a;border:1px solid rgba(0,0,0,.1);border-radius:10px;box-shadow:0 8px 28px rgba(0,0,0,.2);font:13px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif;overflow:hidden;');
p.setAttribute('data-quor-popup','');
var w=window.innerWidth||900;p.style.left=Math.max(6,Math.min(x,w-340))+'px';p.style.top=y+10+'px';
p.appendChild(mk('div','height:3px;background:'+a+';'));var b=mk('div','padding:10px 12px;');
if(th.kind==='tag'||th.kind==='mention'){b.appendChild(mk('span','display:inline-block;border-radius:999px;padding:3px 10px;font-weight:700;background:'+a+'1f;color:'+a+';',(th.kind==='tag'?'# ':'@ ')+String(th.label||'')));}
else{(th.thread||[]).forEach(function(msg,i){var r=mk('div',i?'border-top:1px solid rgba(0,0,0,.07);margin-top:9px;padding-top:9px;':'');
var h=mk('div','display:flex;align-items:center;gap:6px;'),au=String(msg.author||'');
h.appendChild(mk('span','width:20px;height:20px;border-radius:50%;background:'+a+';color:#fff;font-weight:700;font-size:10px;display:inline-flex;align-items:center;justify-content:center;flex:none;',au?au.charAt(0).toUpperCase():'?'));
h.appendChild(mk('b','',au));h.appendChild(mk('span','margin-left:auto;font-size:11px;color:#8a8a8a;',when(msg.ts)));r.appendChild(h);
r.appendChild(mk('div','white-space:pre-wrap;overflow-wrap:anywhere;',String(msg.text||'')));b.appendChild(r);});}
p.appendChild(b);
if(typeof window.__quorResolve==='function'){var f=mk('div','border-top:1px solid rgba(0,0,0,.08);padding:6px 10px;display:flex;justify-content:flex-end;');
var btn=mk('button','border:0;background:none;cursor:pointer;color:#22a06b;font-size:16px;','\u2713');btn.type='button';btn.title='Resolve';
btn.addEventListener('click',function(){try{window.__quorResolve(th.id);}catch(e){}close();});f.appendChild(btn);p.appendChild(f);}
document.body.appendChild(p);open=p;}
var byId={};list.forEach(function(th){byId[th.id]=th;});
document.addEventListener('click',function(ev){var tg=ev.target;if(!(tg instanceof Element)){close();return;}
if(open&&open.contains(tg))return;var m=tg.closest('[data-quor-id]');
if(m&&byId[m.getAttribute('data-quor-id')]){popup(byId[m.getAttribute('data-quor-id')],ev.clientX,ev.clientY);}else close();},true);
window.__quorOpenComment=function(id){var m=marks[id];if(!m)return false;m.scrollIntoView({block:'center'});
var r=m.getBoundingClientRect();popup(byId[id],r.left,r.bottom);return true;};
}
if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',run);else run();
})();`;
