// Highlight spread: the brightest gray among the eight neighbours; where it reaches 0.9 the
// pixel takes that gray (opaque), elsewhere it stays as it is.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

float grayAt(vec2 p)
{
    return dot(texture2D(s_texture, p).rgb, kGrayWeights);
}

void main()
{
    vec2 d = vec2(1.0 / u_tx, 1.0 / u_ty);
    float g = grayAt(v_texCoord + vec2(-d.x,  d.y));
    g = max(g, grayAt(v_texCoord + vec2( 0.0,  d.y)));
    g = max(g, grayAt(v_texCoord + vec2( d.x,  d.y)));
    g = max(g, grayAt(v_texCoord + vec2(-d.x,  0.0)));
    g = max(g, grayAt(v_texCoord + vec2( d.x,  0.0)));
    g = max(g, grayAt(v_texCoord + vec2(-d.x, -d.y)));
    g = max(g, grayAt(v_texCoord + vec2( 0.0, -d.y)));
    g = max(g, grayAt(v_texCoord + vec2( d.x, -d.y)));
    vec4 c = texture2D(s_texture, v_texCoord);
    gl_FragColor = g >= 0.9 ? vec4(vec3(g), 1.0) : c;
}
